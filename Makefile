# The two commands a newcomer needs: `make demo` and `make check`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# CMake's own makefiles run make again inside; without this each of them
# prints the folders it enters and leaves, which buries the build's progress.
MAKEFLAGS += --no-print-directory

.PHONY: all demo check check-sanitize check-thread fuzz clean portability large-stream bench-smoke tidy \
        format-check package check-package abi-baseline docs-images performance-chart

all: $(BUILD)/fadeblend/fadeblend

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

# Everything: the tool, its tests, the benchmarks and the fuzz replayers.
$(BUILD)/fadeblend/fadeblend: $(BUILD)/CMakeCache.txt FORCE
	cmake --build $(BUILD) -j $(JOBS)

# Builds the tool alone (not its tests, benchmarks or fuzz replayers, which
# make and make check build) and blends the two sample images half and half.
demo: $(BUILD)/CMakeCache.txt FORCE
	cmake --build $(BUILD) -j $(JOBS) --target fadeblend
	$(BUILD)/fadeblend/fadeblend 0.5 examples/gradient.ppm examples/rings.ppm > demo.ppm
	@echo "wrote demo.ppm: examples/gradient.ppm and examples/rings.ppm blended at 0.5"
	@echo "the tool is $(BUILD)/fadeblend/fadeblend; to view the result: convert demo.ppm demo.png (ImageMagick)"

check: $(BUILD)/fadeblend/fadeblend
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The suite again, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the test that triggered it.
# The tests of the example scripts (label script) are left out: they check
# the scripts, which make check has run, and the tool under the sanitizers
# is what the other tests run.
check-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_C_COMPILER=clang -DFADEBLEND_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE '^script$$'

# The tests that run the library in several threads at once, built by clang
# with ThreadSanitizer, the library included; any report of a race fails
# the test. The rest of the suite runs in one thread, and check-sanitize
# covers it.
THREAD_TESTS = threads\.
check-thread:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_C_COMPILER=clang -DFADEBLEND_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target threads_test
	TEST_TMPDIR=$(CURDIR)/build-tsan/ TSAN_OPTIONS=halt_on_error=1 \
	    ctest --test-dir build-tsan --output-on-failure --no-tests=error -R '$(THREAD_TESTS)'

# Fuzzes each target for FUZZ_SECONDS under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from its corpus in fuzz/corpus; new
# inputs go to build-fuzz/corpus. The targets run side by side, JOBS at a
# time, each on one core, so two targets take FUZZ_SECONDS on two cores.
# The fuzzer's log is build-fuzz/TARGET.log; only its summary is shown, and
# the log's end when it finds something, with the input saved in build-fuzz
# as crash-*, leak-*, timeout-* or oom-*.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = read_fuzz blend_fuzz
FUZZ_RUNS = $(addprefix fuzz-run-,$(FUZZ_TARGETS))
.PHONY: $(FUZZ_RUNS)
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	    -DFADEBLEND_SANITIZE=address,undefined -DFADEBLEND_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	$(MAKE) -j $(JOBS) --output-sync=target $(FUZZ_RUNS)

# One target's run, for make fuzz.
$(FUZZ_RUNS): fuzz-run-%:
	mkdir -p build-fuzz/corpus/$*
	if build-fuzz/fuzz/$* -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -artifact_prefix=build-fuzz/ -print_final_stats=1 \
	    build-fuzz/corpus/$* fuzz/corpus/$* >build-fuzz/$*.log 2>&1; then \
	    grep -E "INITED|DONE|stat::" build-fuzz/$*.log; echo "$*: no finding"; \
	else \
	    tail -n 80 build-fuzz/$*.log; echo "$*: FINDING, see build-fuzz/$*.log"; exit 1; \
	fi

# Builds for other processors and Windows, runs the tests under qemu and
# compares every output byte with the native build's (see portability/run.sh).
# ARCHES picks some of its targets, e.g. make portability ARCHES="armhf i386";
# by default all: x86-64 arm64 armhf i386 ppc64el riscv64 s390x windows.
# WINDOWS_BUILD names a mingw-w64 build made already, such as make
# package-win64's $(PACKAGE_DIR)/win64, whose fadeblend.exe the Windows
# runs take instead of building their own.
ARCHES ?=
WINDOWS_BUILD ?=
portability:
	portability/run.sh $(if $(WINDOWS_BUILD),-w $(WINDOWS_BUILD)) $(ARCHES)

# Streams two images of 40000 x 40000 pixels (4.8 GB each) through the tool by
# pipes, made on the fly, and checks its output byte for byte and that its
# memory does not grow with the image (tests/large_stream.sh).
large-stream: $(BUILD)/fadeblend/fadeblend
	tests/large_stream.sh $(BUILD)/fadeblend/fadeblend

# clang-tidy, with the checks of .clang-tidy, over the library, the tool, the
# tests, the fuzz targets and the micro-benchmarks, file by file in parallel,
# from the compile commands of a build folder of its own (configured, never
# built); any warning fails. TIDY_FILES names some .cpp files to check
# instead of all (CONTRIBUTING.md). Only the findings are shown, without
# colour: not the command run on each file, nor clang's count of the warnings
# it generated (those in system headers included, which are not shown); the
# whole output is kept in build-tidy/tidy.log.
RUN_CLANG_TIDY ?= run-clang-tidy
CLANG_TIDY ?= clang-tidy
TIDY_FILES ?=
tidy:
	@mkdir -p build-tidy
	@cmake -S . -B build-tidy -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > build-tidy/configure.log \
	    || { cat build-tidy/configure.log; exit 1; }
	@status=0; \
	$(RUN_CLANG_TIDY) -clang-tidy-binary $(CLANG_TIDY) -p build-tidy -j $(JOBS) -quiet \
	    $(if $(strip $(TIDY_FILES)),$(TIDY_FILES),'/(ovlix|fadeblend|tests|fuzz|bench)/([^/]+/)*[^/]*\.cpp$$') \
	    > build-tidy/tidy.log 2>&1 || status=$$?; \
	sed -E -e 's/\x1b\[[0-9;]*m//g' -e '/^[^ ]+ --use-color -p=build-tidy -quiet /d' \
	    -e '/^[0-9]+ (warnings?|errors?|warnings? and [0-9]+ errors?) generated\.$$/d' \
	    build-tidy/tidy.log; \
	if ! grep -q ' -p=build-tidy -quiet ' build-tidy/tidy.log; then \
	    echo "clang-tidy: no .cpp file of the build matches $(TIDY_FILES)"; exit 1; \
	elif [ $$status -eq 0 ]; then echo "clang-tidy: no warning"; else echo "clang-tidy: failed"; fi; \
	exit $$status

# The C++ sources as clang-format (the style in .clang-format) would leave
# them; a file it would change fails, with the lines shown. Every shell
# script of the tree, as shellcheck (Debian's shellcheck) reads them, from
# the source folder so that it follows what they source: each file named
# *.sh, each whose first line is a #! of sh or bash or says
# "# shellcheck shell=", and the Slurm job script that docs/batches.md
# prints; a warning fails, and an exception is a comment on the line that
# needs it, with its reason. The documents hold text only: a control byte
# (but a tab), such as a NUL where \0 was meant, breaks a command copied
# from them, and grep then takes the file for binary; each line that holds
# one is shown.
DOCUMENTS = '*.md' 'docs/*.[1-9].in'
format-check:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
	git ls-files -z | xargs -0 awk 'FNR == 1 { if (FILENAME ~ /\.sh$$/ || /^#!.*[/ ](ba)?sh( |$$)/ || /^# shellcheck shell=/) print FILENAME; nextfile }' | \
	    xargs -d '\n' shellcheck --external-sources --severity=warning
	awk '/^### A cluster with Slurm/ { s = 1 } s && on && /^```$$/ { exit } s && on { print } s && /^```sh$$/ { on = 1 }' \
	    docs/batches.md | shellcheck --shell=bash --severity=warning -
	@if git ls-files -z $(DOCUMENTS) | LC_ALL=C xargs -0 grep -n -a -P '[\x00-\x08\x0b-\x1f\x7f]' | cat -v | grep .; then \
	    echo "format-check: control bytes in the documents, shown above as ^@ and the like"; exit 1; fi

# Runs every micro-benchmark for a moment: proves that they build and run;
# the numbers are not checked. bench/compare.sh does the real timing.
bench-smoke: $(BUILD)/fadeblend/fadeblend
	ctest --test-dir $(BUILD) -L bench --no-tests=error --output-on-failure

# The packages, each from a build of its own under build-package that makes
# the tool and its documents alone (no tests, benchmarks or fuzz replayers),
# by CPack from the install rules (packaging/build.sh), copied into
# build-package: the tarball keeps the static binary; the Debian package
# links the shared runtime, as Debian's packages do; the Windows zip holds
# fadeblend.exe, cross-built by mingw-w64, with its manual as HTML. A
# package is one more rule and one more word in PACKAGES.
PACKAGE_DIR ?= build-package
PACKAGES = package-tgz package-deb package-win64
package: $(PACKAGES)
package-tgz:
	JOBS=$(JOBS) packaging/build.sh $(PACKAGE_DIR)/static TGZ -DFADEBLEND_STATIC=ON \
	    -DFADEBLEND_DEBIAN_DOCS=OFF
package-deb:
	JOBS=$(JOBS) packaging/build.sh $(PACKAGE_DIR)/deb DEB -DFADEBLEND_STATIC=OFF \
	    -DFADEBLEND_DEBIAN_DOCS=ON -DCMAKE_INSTALL_PREFIX=/usr
package-win64:
	JOBS=$(JOBS) packaging/build.sh $(PACKAGE_DIR)/win64 ZIP \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/portability/x86_64-w64-mingw32.cmake

# Takes the shared library's ABI baseline (ovlix/libovlix.so.N.abi) again from
# this build, after a change to the public API; the abi test compares the
# built library with it (docs/library.md says when the soname is raised).
abi-baseline: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target abi_baseline

# Builds the packages, unpacks each into a scratch folder and runs what it
# holds; lints the Debian package where lintian is installed.
check-package: package
	packaging/check.sh $(PACKAGE_DIR)

# The README's pictures: the strip of blends from this build, and the
# performance chart from the results in docs/performance.tsv.
docs-images: $(BUILD)/fadeblend/fadeblend
	docs/make-blends-png.sh $(BUILD)/fadeblend/fadeblend
	bench/plot.sh docs/performance.tsv docs/performance.png

# Times every workload again (docs/performance.md says how long that takes),
# keeps the results in docs/performance.tsv and draws the chart from them.
performance-chart: $(BUILD)/fadeblend/fadeblend
	RESULTS=docs/performance.tsv nice -n 5 bench/compare.sh $(BUILD)/fadeblend/fadeblend
	bench/plot.sh docs/performance.tsv docs/performance.png

# Every folder the rules above and their scripts make in the tree, the large
# wine prefixes of the portability and package builds included.
clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-tidy build-portability $(PACKAGE_DIR) demo.ppm

FORCE:
