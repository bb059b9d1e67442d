# The front door: `make run` and `make test` install what is missing, build, then run or test.

PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libadplug-dev libbinio-dev \
            console-setup-linux libpng-dev zlib1g-dev libgtest-dev libbenchmark-dev xvfb xauth \
            adplay xdotool libtermkey-dev libvterm-dev tmux xterm xfonts-base openssh-server \
            openssh-client

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
ARGS ?=

.PHONY: all deps build run test test-sanitize bench bench-terminal ssh-loopback format clean fuzz \
        fuzz-short monkey long-run

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing >/dev/null || exit 1; \
	fi

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

run: build
	./build/zem $(ARGS)

test: build
	ctest --preset default

test-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	ctest --preset sanitize

bench: build
	./build/zem_bench

bench-terminal: build
	bench/terminal_bench.sh

# A throwaway ssh server on 127.0.0.1 whose every login is the program in the caller's terminal. It
# prints the ssh command that connects; Ctrl+C stops it and removes what it made.
ssh-loopback: build
	tools/ssh_loopback.sh serve -- $(CURDIR)/build/zem --frontend=terminal

# Each fuzzer runs FUZZ_SECONDS on the seeds in fuzz/corpus and what earlier runs found; a finding
# is kept in build-fuzz/findings and fails the target.
FUZZ_SECONDS ?= 60
FUZZERS := ansi music
fuzz fuzz-short: PACKAGES += clang libclang-rt-14-dev
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target ansi_fuzzer music_fuzzer
	@mkdir -p build-fuzz/findings
	@for f in $(FUZZERS); do \
	  mkdir -p build-fuzz/corpus/$$f; \
	  max_len=4096; [ $$f = music ] && max_len=512; \
	  ./build-fuzz/$${f}_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=2048 \
	    -max_len=$$max_len -print_final_stats=1 -artifact_prefix=build-fuzz/findings/$${f}_ \
	    build-fuzz/corpus/$$f fuzz/corpus/$$f >build-fuzz/$$f.log 2>&1; status=$$?; \
	  runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' build-fuzz/$$f.log); \
	  if [ $$status -ne 0 ]; then tail -n 40 build-fuzz/$$f.log; \
	    echo "$${f}_fuzzer: FINDING after $$runs executions, see build-fuzz/findings/"; exit 1; fi; \
	  echo "$${f}_fuzzer: $$runs executions in $(FUZZ_SECONDS) s, no finding"; \
	done

fuzz-short:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# The monkey's long soak: MONKEY_SEEDS runs of random keys through the whole program.
MONKEY_SEEDS ?= 200
monkey: build
	ZEM_MONKEY_SEEDS=$(MONKEY_SEEDS) ./build/zem_tests --gtest_filter='Monkey.*'

long-run: build
	bench/long_run.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-sanitize build-fuzz
