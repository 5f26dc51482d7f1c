# The two commands of the README are `make run` and `make test`; both set up
# what is missing first.
.PHONY: bootstrap build bundle run dev test test-normal test-asan test-tsan fuzz package clean

JOBS ?= $(shell nproc)
# APP=path/to/app builds, bundles, runs and packages that application (its
# folder, as React Native and Expo make it, or its entry file) instead of the
# demo (bundle, run, dev, build and package take it).
APP ?=
APP_ENTRY := $(if $(APP),$(abspath $(APP)),)

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@cmake --preset default -DTAVRONE_APP="$(APP_ENTRY)" >/dev/null
	@cmake --build --preset default -j $(JOBS)

# Only the script bundle: build/Bundle/index.windows.bundle from APP.
bundle: bootstrap
	@cmake --preset default -DTAVRONE_APP="$(APP_ENTRY)" >/dev/null
	@cmake --build --preset default --target js_bundle

run: build
	@bash scripts/run

# A developer's build in build-dev/: the bundle is rebuilt on every save and
# the page reloads, the web inspector is on (right click, Inspect Element),
# the console prints here.
dev: bootstrap
	@cmake --preset dev -DTAVRONE_APP="$(APP_ENTRY)" >/dev/null
	@cmake --build --preset dev -j $(JOBS)
	@bash scripts/dev "$(APP_ENTRY)"

test: bootstrap test-normal test-asan test-tsan
	@echo "make test: all suites passed"

test-normal:
	@cmake --preset default -DTAVRONE_APP= >/dev/null
	@cmake --build --preset default -j $(JOBS)
	@scripts/with-display scripts/web-sandbox-or-off ctest --test-dir build --output-on-failure -j $(JOBS)

# The unit and integration suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the quick end-to-end ones labelled
# "sanitized".
test-asan:
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/with-display scripts/web-sandbox-or-off ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L 'unit|integration|sanitized'

# The concurrency tests under ThreadSanitizer.
test-tsan:
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1 \
	  scripts/with-display ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L concurrency

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 30
fuzz: bootstrap
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
	  echo "== $$f"; mkdir -p build-fuzz/corpus/$$(basename $$f); \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/$$(basename $$f) || exit 1; \
	done

# The Debian package of a release build with Debian's hardening flags:
# build-package/tavrone_<version>_<arch>.deb (packaging/build-deb says how).
package: bootstrap
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	  flags() { dpkg-buildflags --get $$1 | sed -E 's/(^| )-g( |$$)/ /'; }; \
	  cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DTAVRONE_APP="$(APP_ENTRY)" \
	    -DCMAKE_C_FLAGS="$$(flags CFLAGS) $$(flags CPPFLAGS)" \
	    -DCMAKE_CXX_FLAGS="$$(flags CXXFLAGS) $$(flags CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(flags LDFLAGS)" \
	    -DCMAKE_SHARED_LINKER_FLAGS="$$(flags LDFLAGS)" >/dev/null
	@cmake --build build-package -j $(JOBS)
	@packaging/build-deb build-package build-package

clean:
	rm -rf build build-dev build-asan build-tsan build-fuzz build-package
