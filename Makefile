# Makefile: set-up, build, run and test. CMake does the building; this file
# installs what the build needs and runs the test builds.

# Debian packages: what the library and the command need (make run, make
# install), and what the tests, the 32-bit build, the fuzzing and the
# benchmarks add (make test).
RUN_PACKAGES := cmake make g++ pkg-config libtomlplusplus-dev nlohmann-json3-dev libcli11-dev
TEST_PACKAGES := $(RUN_PACKAGES) g++-multilib googletest libgtest-dev libgmock-dev libbenchmark-dev \
                 clang libclang-rt-14-dev man-db
PACKAGES ?= $(TEST_PACKAGES)

SHELL := /bin/bash

JOBS ?= $(shell nproc)
BUILD := build
CMAKE_COMMON := -DTALVORN_WERROR=ON
MACHINE ?= typical

PREFIX ?= /usr/local

.PHONY: all deps deps-run build build-run run install docs test test-normal test-asan test-m32 test-tsan test-fuzz \
        test-summary test-qemu test-bochs fuzz fuzz-build bench soak clean

all: build

# Installs the missing PACKAGES when run as root; otherwise prints the line to run.
deps-run:
	@$(MAKE) --no-print-directory deps PACKAGES="$(RUN_PACKAGES)"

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

build: deps
	cmake -S . -B $(BUILD)/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON)
	cmake --build $(BUILD)/normal -j$(JOBS)

# The library and the command alone, in a build of their own: no tests,
# benchmarks or fuzz programs.
RUN_BUILD := $(BUILD)/run
build-run: deps-run
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_TESTS=OFF $(CMAKE_COMMON)
	cmake --build $(RUN_BUILD) -j$(JOBS) --target talvorn talvorn_static talvorn-detect

run: build-run
	./$(RUN_BUILD)/tools/talvorn-detect --trace --machine $(MACHINE)

# Stripped, into PREFIX (DESTDIR is honoured, as by every install).
install: build-run
	cmake --install $(RUN_BUILD) --strip --prefix $(PREFIX)

# Writes docs/reference.md, docs/talvorn-machine.5 and the type table of
# docs/talvorn.3 from the library's tables; commit what changes.
docs: deps-run
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_TESTS=OFF $(CMAKE_COMMON)
	cmake --build $(RUN_BUILD) -j$(JOBS) --target docs

# The suite four ways: a normal build, AddressSanitizer with
# UndefinedBehaviorSanitizer, a 32-bit build and ThreadSanitizer (its
# threaded parts); then the short fuzz runs.
# Each leaves one line in $(BUILD)/summary/, printed at the end.
SUMMARY := $(BUILD)/summary
test: deps
	@rm -rf $(SUMMARY)
	$(MAKE) --no-print-directory test-normal test-asan test-m32 test-tsan test-fuzz
	@$(MAKE) --no-print-directory test-summary

test-summary:
	@echo; for f in normal asan m32 tsan fuzz; do [ -f $(SUMMARY)/$$f ] && cat $(SUMMARY)/$$f; done; true

# $(call ctest,NAME): runs the suite of $(BUILD)/NAME, its log kept in
# $(BUILD)/NAME/ctest.log, and writes the summary line.
define ctest
	@mkdir -p $(SUMMARY)
	cd $(BUILD)/$(1) && ctest --output-on-failure -j$(JOBS) $(2) 2>&1 | tee ctest.log; test $${PIPESTATUS[0]} -eq 0
	@sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$$/$(1): \1 tests passed/p' $(BUILD)/$(1)/ctest.log > $(SUMMARY)/$(1)
endef

test-normal:
	cmake -S . -B $(BUILD)/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON)
	cmake --build $(BUILD)/normal -j$(JOBS)
	$(call ctest,normal)

test-asan:
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DTALVORN_SANITIZE=ON $(CMAKE_COMMON)
	cmake --build $(BUILD)/asan -j$(JOBS)
	$(call ctest,asan)

test-m32:
	cmake -S . -B $(BUILD)/m32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_M32=ON $(CMAKE_COMMON)
	cmake --build $(BUILD)/m32 -j$(JOBS)
	$(call ctest,m32)

# ThreadSanitizer: the library's calls from several threads and signal
# handlers, the guard and the host core.
TSAN_TESTS := CCaller|Guard|HostCore|DetectionRun
test-tsan:
	cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_TSAN=ON $(CMAKE_COMMON)
	cmake --build $(BUILD)/tsan -j$(JOBS) --target talvorn_tests talvorn talvorn_guard_caller_test talvorn_dlopen_test talvorn_env_machine_test \
	  talvorn_header_helpers_test
	$(call ctest,tsan,-R '$(TSAN_TESTS)')

# Not part of test: 10^6 calls in one process and 10^4 loads and unloads of
# the shared library, with their memory and time (docs/soak.md).
soak:
	cmake -S . -B $(BUILD)/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON)
	cmake --build $(BUILD)/normal -j$(JOBS) --target talvorn_soak talvorn
	TALVORN_MACHINE=typical ./$(BUILD)/normal/tests/talvorn_soak $(BUILD)/normal/libtalvorn.so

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
FUZZ_TARGETS := detection loader faults
FUZZ_BUILD := $(BUILD)/fuzz
FUZZ_SEEDS_detection := $(FUZZ_BUILD)/seeds/detection
FUZZ_SEEDS_loader := machines tests/machines_bad
FUZZ_SEEDS_faults := $(FUZZ_SEEDS_detection)
FUZZ_OPTIONS_loader := -dict=fuzz/loader.dict

fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTALVORN_FUZZ=ON -DTALVORN_TESTS=OFF $(CMAKE_COMMON)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target talvorn_fuzz_seeds $(addprefix fuzz_,$(FUZZ_TARGETS))
	./$(FUZZ_BUILD)/fuzz/talvorn_fuzz_seeds $(FUZZ_SEEDS_detection) machines/*.toml

# libFuzzer's output goes to $(FUZZ_BUILD)/TARGET.log and is shown only when
# the run fails; a line per target says how it went.
fuzz: deps fuzz-build
	@mkdir -p $(FUZZ_BUILD)/findings $(SUMMARY)
	@: > $(SUMMARY)/fuzz
	@$(foreach t,$(FUZZ_TARGETS),mkdir -p fuzz/corpus/$(t) && echo "fuzz $(t): $(FUZZ_SECONDS) s, log in $(FUZZ_BUILD)/$(t).log" && \
	  { ./$(FUZZ_BUILD)/fuzz/fuzz_$(t) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 $(FUZZ_OPTIONS_$(t)) \
	      -artifact_prefix=$(FUZZ_BUILD)/findings/$(t)- fuzz/corpus/$(t) $(FUZZ_SEEDS_$(t)) > $(FUZZ_BUILD)/$(t).log 2>&1 || \
	    { cat $(FUZZ_BUILD)/$(t).log; echo "fuzz $(t): FAILED, the input is in $(FUZZ_BUILD)/findings/"; exit 1; }; } && \
	  echo "fuzz $(t): $$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_BUILD)/$(t).log) runs in $(FUZZ_SECONDS) s, no finding" \
	    | tee -a $(SUMMARY)/fuzz && ) true

test-fuzz:
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# Benchmarks: an optimised build of their own (-O2, as the library ships).
# Each figure is two pieces of work timed side by side in one process, in
# alternating batches; the goals are judged at the end, and the whole is
# written into docs/performance.md with the machine it ran on.
BENCH_DOC ?= docs/performance.md

bench: deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORN_TESTS=OFF $(CMAKE_COMMON)
	cmake --build $(BUILD)/bench -j$(JOBS) --target talvorn_bench talvorn-detect
	./$(BUILD)/bench/bench/talvorn_bench --command $(BUILD)/bench/tools/talvorn-detect --markdown $(BENCH_DOC)

clean:
	rm -rf $(BUILD)
