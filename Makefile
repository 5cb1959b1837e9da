# Makefile: set-up, build, run and test. CMake does the building; this file
# installs what the build needs and runs the three test builds.

# Debian packages the build, the tests and the benchmarks need.
PACKAGES := cmake make g++ g++-multilib pkg-config libtomlplusplus-dev nlohmann-json3-dev libcli11-dev \
            googletest libgtest-dev libgmock-dev libbenchmark-dev

JOBS ?= $(shell nproc)
BUILD := build
CMAKE_COMMON := -DTALVORN_WERROR=ON
MACHINE ?= typical

.PHONY: all deps build run test test-normal test-asan test-m32 test-qemu clean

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
	$(MAKE) --no-print-directory test-normal test-asan test-m32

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
test-qemu:
	BUILD=$(abspath $(BUILD)) JOBS=$(JOBS) tests/qemu/run.sh

clean:
	rm -rf $(BUILD)
