# The front door: `make run` and `make test` install what is missing, build, then run or test.
# `make web` builds the web page into build-web/.

PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libasound2-dev libadplug-dev libbinio-dev \
            console-setup-linux libpng-dev zlib1g-dev libgtest-dev libbenchmark-dev xvfb xauth \
            adplay xdotool libvterm-dev tmux xterm xfonts-base openssh-server \
            openssh-client libavformat-dev libavcodec-dev libswscale-dev libswresample-dev \
            libavutil-dev ffmpeg asciinema python3-pil groff-base man-db desktop-file-utils \
            appstream bash-completion zsh
# The page: Debian's Emscripten (and dpkg-dev, which unpacks the source packages of AdPlug and
# libbinio), and for its tests Debian's Chromium driven by puppeteer-core from npm, the last
# version that runs on Node 20.
WEB_PACKAGES := emscripten dpkg-dev nodejs chromium
PUPPETEER_CORE := 24.43.1
# Debian's emscripten finds its acorn only through NODE_PATH when node is not Debian's own build.
WEB_ENV := NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3

# Packages and releases: Debian's own tools, and socat or systemd's socket tool for the door.
PACKAGE_PACKAGES := debhelper dpkg-dev fakeroot lintian git socat systemd strace python3

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
ARGS ?=

.PHONY: all deps deps-web build run test test-fast test-web web-test-deps test-sanitize bench \
        bench-web bench-terminal bench-recording \
        ssh-loopback format clean fuzz fuzz-short monkey long-run web figures \
        install uninstall dist distcheck deb test-package bench-door

all: build

# The Debian packages of $(1) that are not installed yet, installed.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing >/dev/null || exit 1; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

deps-web: deps
	$(call install_missing,$(WEB_PACKAGES))
	@command -v npm >/dev/null || $(MAKE) --no-print-directory PACKAGES=npm deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

run: build
	./build/zem $(ARGS)

# As many tests side by side as the machine has cores.
JOBS ?= $(shell nproc)

test: build web-test-deps
	ctest --preset all -j$(JOBS)

# The fast loop: the tests in tests/*_test.cpp, in-process or headless in virtual time.
test-fast: build
	ctest --preset fast -j$(JOBS)

# The page in a real browser: the golden tours frame for frame, and the page in real time.
test-web: build web-test-deps
	ctest --preset all -L browser

# The page built, and puppeteer-core for its tests where there is a browser to drive.
web-test-deps: web
	@if [ ! -x /usr/bin/chromium ]; then echo "test-web: no /usr/bin/chromium, the page's tests will not run"; exit 0; fi; \
	[ -f build-web-test/node_modules/puppeteer-core/package.json ] || \
	  (mkdir -p build-web-test && cd build-web-test && \
	    npm install --no-package-lock --no-save --no-audit --no-fund --loglevel=error \
	      puppeteer-core@$(PUPPETEER_CORE))

# The web page: AdPlug and libbinio from Debian's sources compiled with Emscripten, the program
# linked against them, and the page's own files, all in build-web/.
web: deps-web
	@$(WEB_ENV) tools/build_web_deps.sh build-wasm/deps
	@$(WEB_ENV) emcmake cmake -S . -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  >build-wasm/configure.log 2>&1 || { cat build-wasm/configure.log; exit 1; }
	@$(WEB_ENV) cmake --build build-wasm

test-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	ctest --preset sanitize -j$(JOBS)

bench: build
	./build/zem_bench

# The web build's frame and song against the native build's.
bench-web: build web
	bench/web_vs_native.sh

bench-terminal: build
	bench/terminal_bench.sh

# The recordings of a tour as long as the song: wall time against real time, and peak memory.
bench-recording: build
	bench/recording_bench.sh build

# A throwaway ssh server on 127.0.0.1 whose every login is the program in the caller's terminal. It
# prints the ssh command that connects; Ctrl+C stops it and removes what it made. Each caller's
# application is a file of its own in build/ssh-applications/, kept.
ssh-loopback: build
	mkdir -p build/ssh-applications
	@echo "Applications go to $(CURDIR)/build/ssh-applications/, a file for each caller."
	tools/ssh_loopback.sh serve -- $(CURDIR)/build/zem --frontend=terminal \
	  --apl-dir=$(CURDIR)/build/ssh-applications

# Each fuzzer runs FUZZ_SECONDS on the seeds in fuzz/corpus and what earlier runs found; a finding
# is kept in build-fuzz/findings and fails the target.
FUZZ_SECONDS ?= 60
FUZZERS := $(patsubst fuzz/%_fuzzer.cpp,%,$(wildcard fuzz/*_fuzzer.cpp))
fuzz fuzz-short: PACKAGES += clang libclang-rt-14-dev
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target $(addsuffix _fuzzer,$(FUZZERS))
	@mkdir -p build-fuzz/findings
	@for f in $(FUZZERS); do \
	  mkdir -p build-fuzz/corpus/$$f; \
	  max_len=4096; [ $$f = music ] && max_len=512; [ $$f = keys ] && max_len=8192; \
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

# The contact sheet of every screen, the README's screenshots and the song's spectrogram, made
# again from the program as built.
figures: PACKAGES += imagemagick sox
figures: build
	tools/make_figures.sh build

# ---- installing, packages and releases ----------------------------------------------------------
# make install [PREFIX=/usr/local] [DESTDIR=...]: the program and what goes with it (README,
# "Installing"); make uninstall takes away what it put in.
PREFIX ?= /usr/local
VERSION := $(shell sed -n 's/^project.zem VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DIST := build-dist/zem-$(VERSION).tar.gz
DEB_ARCH = $(shell dpkg --print-architecture)

# CMake's manifest names the files without DESTDIR, which is kept beside it for uninstall.
install: build web
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"
	@printf '%s\n' "$(DESTDIR)" >build/install_destdir.txt

uninstall:
	@[ -f build/install_manifest.txt ] || { echo "uninstall: nothing was installed from build/"; exit 1; }
	@destdir=$$(cat build/install_destdir.txt 2>/dev/null); \
	while read -r file || [ -n "$$file" ]; do \
	  rm -f "$$destdir$$file" && echo "Removed $$destdir$$file"; \
	done <build/install_manifest.txt; \
	zem=$$(sed -n 's|/zem.psf$$||p' build/install_manifest.txt); \
	rmdir "$$destdir$$zem/web" "$$destdir$$zem" 2>/dev/null; \
	module=$$(sed -n 's|/zem-video.so$$||p' build/install_manifest.txt); \
	[ -z "$$module" ] || rmdir "$$destdir$$module" 2>/dev/null; \
	rm -f build/install_manifest.txt build/install_destdir.txt

# The source release: what git holds at HEAD (commit first), with the commit written into it.
dist: deps
	$(call install_missing,$(PACKAGE_PACKAGES))
	@mkdir -p build-dist
	@git diff --quiet HEAD -- || echo "dist: uncommitted changes are left out; the release is HEAD ($$(git log -1 --format=%h))"
	@git archive --format=tar.gz --prefix=zem-$(VERSION)/ -o $(DIST) HEAD
	@echo "dist: wrote $(DIST)"

# The release unpacked outside the checkout and tested there, alone.
distcheck: dist
	@dir=$$(mktemp -d /tmp/zem-distcheck.XXXXXX) && tar -xzf $(DIST) -C "$$dir" && \
	  $(MAKE) --no-print-directory -C "$$dir/zem-$(VERSION)" test && \
	  { rm -rf "$$dir"; echo "distcheck: $(DIST) builds and passes its tests on its own"; } || \
	  { echo "distcheck: failed in $$dir/zem-$(VERSION)"; exit 1; }

# The Debian package, built by dpkg-buildpackage from the release unpacked in build-deb/ (where it
# also leaves its .buildinfo and .changes); DEB_BUILD_OPTIONS=nocheck skips the tests.
DEB_BUILD_OPTIONS ?= parallel=6
deb: dist
	@rm -rf build-deb && mkdir -p build-deb && tar -xzf $(DIST) -C build-deb
	cd build-deb/zem-$(VERSION) && DEB_BUILD_OPTIONS="$(DEB_BUILD_OPTIONS)" dpkg-buildpackage -b -us -uc
	@echo "deb: wrote build-deb/zem_$(VERSION)_$(DEB_ARCH).deb"

# What takes too long for make test: an install into an empty directory, the package with
# lintian, apt and a removal that leaves nothing.
test-package: build web deb
	tests/package/install_test.sh
	tests/package/deb_test.sh build-deb/zem_$(VERSION)_$(DEB_ARCH).deb

# Callers on the door at once: CPU and memory each (README, "Callers per machine").
bench-door: PACKAGES += socat systemd python3
bench-door: build
	bench/door_bench.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-sanitize build-fuzz build-wasm build-web build-web-test build-dist build-deb
