# The two commands of the README are `make run` and `make test`; both set up
# what is missing first.
.PHONY: bootstrap build run test test-normal test-asan test-tsan fuzz package clean

JOBS ?= $(shell nproc)

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	@bash scripts/run

test: bootstrap test-normal test-asan test-tsan
	@echo "make test: all suites passed"

test-normal:
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)
	@scripts/with-display ctest --test-dir build --output-on-failure -j $(JOBS)

# The unit and integration suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test-asan:
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/with-display ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L 'unit|integration'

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
	    -DCMAKE_C_FLAGS="$$(flags CFLAGS) $$(flags CPPFLAGS)" \
	    -DCMAKE_CXX_FLAGS="$$(flags CXXFLAGS) $$(flags CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(flags LDFLAGS)" \
	    -DCMAKE_SHARED_LINKER_FLAGS="$$(flags LDFLAGS)" >/dev/null
	@cmake --build build-package -j $(JOBS)
	@packaging/build-deb build-package build-package

clean:
	rm -rf build build-asan build-tsan build-fuzz build-package
