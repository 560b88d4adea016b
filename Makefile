# The two commands of the README, `make run` and `make test`, and the desktop's own:
#   make run ARGS="--camera synthetic --scale 1"   options for snapora
#   make install PREFIX=/usr/local                 (DESTDIR is honoured too)
#   make package                                   the Debian package, in build/
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
ARGS ?=

.PHONY: setup configure build run test bench install package clean

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# What run starts, and nothing more: the app, the images it loads and its translations (no tests,
# no benchmarks).
RUN_TARGETS = snapora snapora_resources snapora_catalogues
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@scripts/run.sh $(BUILD) $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@bench/run.sh $(BUILD)

# The binaries are installed stripped (the install rules strip them); the build tree's keep
# their debug information.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	@cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)

# Builds the libFuzzer targets with clang in build-fuzz and runs each one for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: setup
	@fuzz/run.sh build-fuzz $(FUZZ_SECONDS) 2
