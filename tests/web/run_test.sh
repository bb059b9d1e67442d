#!/bin/sh
# One of the page's test files as ctest runs it. Skipped (77) where the page is not built or the
# browser or puppeteer-core is missing: make test-web builds the page and installs them.
root=$(cd "$(dirname "$0")/../.." && pwd)
page=${ZEM_PAGE_DIR:-$root/build-web}
modules=${ZEM_NODE_MODULES:-$root/build-web-test/node_modules}
for need in "$page/zem.js" "$modules/puppeteer-core/package.json" "${CHROMIUM:-/usr/bin/chromium}"; do
  if [ ! -e "$need" ]; then
    echo "skipped: no $need (make test-web builds the page and installs what its tests need)"
    exit 77
  fi
done
exec node --test --test-concurrency=1 "$1"
