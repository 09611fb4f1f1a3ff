# The two commands a newcomer needs: `make demo` and `make check`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo check clean portability bench-smoke

all: $(BUILD)/fadeblend/fadeblend

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

$(BUILD)/fadeblend/fadeblend: $(BUILD)/CMakeCache.txt FORCE
	cmake --build $(BUILD) -j $(JOBS)

# Blends the two sample images half and half.
demo: $(BUILD)/fadeblend/fadeblend
	$(BUILD)/fadeblend/fadeblend 0.5 examples/gradient.ppm examples/rings.ppm > demo.ppm
	@echo "wrote demo.ppm: examples/gradient.ppm and examples/rings.ppm blended at 0.5"

check: $(BUILD)/fadeblend/fadeblend
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Builds for aarch64, s390x and Windows, runs the tests under qemu and
# compares every output byte with the native build's (see portability/run.sh).
portability:
	portability/run.sh

# Runs every micro-benchmark for a moment: proves that they build and run;
# the numbers are not checked. bench/compare.sh does the real timing.
bench-smoke: $(BUILD)/fadeblend/fadeblend
	ctest --test-dir $(BUILD) -L bench --no-tests=error --output-on-failure

clean:
	rm -rf $(BUILD) demo.ppm

FORCE:
