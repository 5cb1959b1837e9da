# Makefile: set-up, build, run and test. CMake does the building; this file
# installs what the build needs and runs the three test builds.

# Debian packages the build, the tests and the benchmarks need.
PACKAGES := cmake make g++ g++-multilib pkg-config libtomlplusplus-dev nlohmann-json3-dev libcli11-dev \
            googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev

JOBS ?= $(shell nproc)
BUILD := build
CMAKE_COMMON := -DTALVORN_WERROR=ON
MACHINE ?= typical

.PHONY: all deps build run test test-normal test-asan test-m32 test-fuzz test-qemu test-bochs fuzz fuzz-build bench clean

all: build

# Installs missing packages when run as root; otherwise prints the line to run.
deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing Debian packages; run as root:"; \
	    echo "  apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

$(BUILD)/normal/Makefile: deps
	cmake -S . -B $(BUILD)/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON)

build: deps
	cmake -S . -B $(BUILD)/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON)
	cmake --build $(BUILD)/normal -j$(JOBS)

run: build
	./$(BUILD)/normal/tools/talvorn-detect --trace --machine $(MACHINE)

# The suite three ways: a normal build, AddressSanitizer with
# UndefinedBehaviorSanitizer, and a 32-bit build.
test: deps
	$(MAKE) --no-print-directory test-normal test-asan test-m32 test-fuzz

test-normal:
	cmake -S . -B $(BUILD)/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON)
	cmake --build $(BUILD)/normal -j$(JOBS)
	cd $(BUILD)/normal && ctest --output-on-failure -j$(JOBS)

test-asan:
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DTALVORN_SANITIZE=ON $(CMAKE_COMMON)
	cmake --build $(BUILD)/asan -j$(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j$(JOBS)

test-m32:
	cmake -S . -B $(BUILD)/m32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_M32=ON $(CMAKE_COMMON)
	cmake --build $(BUILD)/m32 -j$(JOBS)
	cd $(BUILD)/m32 && ctest --output-on-failure -j$(JOBS)

# Not part of test: the detection through real port I/O against QEMU's
# emulated Sound Blaster 16, compared with its simulated twin (docs/native.md).
# Its own packages are installed by the script when missing, and only the
# kernel image is taken out of QEMU_KERNEL_PACKAGE.
QEMU_PACKAGES := qemu-system-x86 busybox-static
QEMU_KERNEL_PACKAGE := linux-image-cloud-amd64

test-qemu: deps
	BUILD=$(abspath $(BUILD)) JOBS=$(JOBS) QEMU_PACKAGES="$(QEMU_PACKAGES)" QEMU_KERNEL_PACKAGE=$(QEMU_KERNEL_PACKAGE) \
	  tests/qemu/run.sh

# Not part of test: the same against Bochs's Sound Blaster 16, and against
# a Bochs PC without one, each compared with its twin (docs/emulators.md).
BOCHS_PACKAGES := bochs bochsbios vgabios bochs-term isolinux syslinux-common xorriso busybox-static cpio
BOCHS_KERNEL_PACKAGE := linux-image-cloud-amd64

test-bochs: deps
	BUILD=$(abspath $(BUILD)) JOBS=$(JOBS) BOCHS_PACKAGES="$(BOCHS_PACKAGES)" BOCHS_KERNEL_PACKAGE=$(BOCHS_KERNEL_PACKAGE) \
	  tests/bochs/run.sh

# Fuzzing: libFuzzer with clang in a build of its own, each target for
# FUZZ_SECONDS. The corpus grows in fuzz/corpus/TARGET (not committed); a
# finding is left in $(BUILD)/fuzz/findings/ and ends the run with an error.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := detection loader
FUZZ_BUILD := $(BUILD)/fuzz
FUZZ_SEEDS_detection := $(FUZZ_BUILD)/seeds/detection
FUZZ_SEEDS_loader := machines tests/machines_bad
FUZZ_OPTIONS_loader := -dict=fuzz/loader.dict

fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTALVORN_FUZZ=ON -DTALVORN_TESTS=OFF $(CMAKE_COMMON)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target talvorn_fuzz_seeds $(addprefix fuzz_,$(FUZZ_TARGETS))
	./$(FUZZ_BUILD)/fuzz/talvorn_fuzz_seeds $(FUZZ_SEEDS_detection) machines/*.toml

fuzz: deps fuzz-build
	@mkdir -p $(FUZZ_BUILD)/findings
	$(foreach t,$(FUZZ_TARGETS),mkdir -p fuzz/corpus/$(t) && \
	  ./$(FUZZ_BUILD)/fuzz/fuzz_$(t) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 $(FUZZ_OPTIONS_$(t)) \
	    -artifact_prefix=$(FUZZ_BUILD)/findings/$(t)- fuzz/corpus/$(t) $(FUZZ_SEEDS_$(t)) && ) true

test-fuzz:
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# Benchmarks: an optimised build of their own (-O2, as the library ships),
# each the median of five repetitions; the table at the end is the one
# docs/performance.md shows.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_display_aggregates_only=true

bench: deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_TESTS=OFF $(CMAKE_COMMON)
	cmake --build $(BUILD)/bench -j$(JOBS) --target talvorn_bench
	./$(BUILD)/bench/bench/talvorn_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)
