# The two commands of the README. Both first install what is missing.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

.PHONY: all deps build test unit-asan fuzz-smoke demo bench deb clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Everything: unit tests, end-to-end tests under Wine, corpus conformance,
# then the unit tests again under the sanitizers and a short fuzzing run.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) unit-asan
	$(MAKE) fuzz-smoke

unit-asan: deps
	cmake -S . -B $(BUILD)-asan -DSANITIZE=ON -DSOLOSETUP_BUILD_WINDOWS=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS) -L 'unit|conformance'

fuzz-smoke: deps
	scripts/fuzz --smoke

# Benchmarks print speeds against their peers; they are not tests.
bench: build
	bench/decoder_run.sh $(BUILD)
	bench/pack_run.sh $(BUILD) $(PACK_BENCH)
	bench/install_run.sh $(BUILD)

demo: build
	scripts/demo

# The Debian package of the tool: $(BUILD)/solosetup_<version>_<arch>.deb.
deb: build
	cd $(BUILD) && cpack --config CPackDeb.cmake

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
