# Thin front door; the README's commands use it (./scripts/test installs
# make itself first).
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: deps configure build build-app run test test-asan test-tsan fuzz-smoke clean

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# The application alone, and running it against the stand-in service.
build-app: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target courier

run:
	./scripts/run

test: build
	ctest --preset $(PRESET)

# The sanitizer builds compile only the test binaries (and what they link);
# ThreadSanitizer only those that run under it (courier_test's "tsan" label).
test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target courier_tests
	ctest --preset asan

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target courier_tsan_tests
	ctest --preset tsan

# libFuzzer targets need clang; each runs from its seed corpus, JOBS of them
# at a time (each fuzzer is one process on one core). Only the libraries the
# fuzzers link are compiled, once for all of them, with line tables only
# (all a crash's stack needs). The smoke pass is a gate,
# so it should try the inputs that were tried before landing: a fixed seed and
# number of inputs rather than a time limit, and no corpus reloads (which go
# by the clock). Open-ended searching is a longer run of the same command with
# another FUZZ_SEED and more FUZZ_RUNS. The slowest fuzzers get a share of
# FUZZ_RUNS (tests/fuzz/smoke_shares.txt). Crashing inputs stay in the work folder.
FUZZ_RUNS ?= 20000
FUZZ_SEED ?= 1
# Some parsers' paths depend on where the heap lies (libraries hash
# pointers), so the smoke pass runs without address randomisation where the
# system allows it.
FUZZ_FIXED_LAYOUT := $(shell setarch -R true 2>/dev/null && echo setarch -R)
fuzz-smoke: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DCOURIER_BUILD_FUZZ=ON -DCOURIER_BUILD_BENCH=OFF -DBUILD_TESTING=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	printf '%s\n' tests/fuzz/corpus/*/ | xargs -n 1 -P $(JOBS) sh -c '\
	  name=$$(basename "$$1"); work=build/fuzz/work/$$name; rm -rf $$work; mkdir -p $$work; \
	  share=$$(awk -v n="$$name" '"'"'$$1 == n { print $$2 }'"'"' tests/fuzz/smoke_shares.txt); \
	  runs=$$(( $(FUZZ_RUNS) / $${share:-1} )); \
	  if $(FUZZ_FIXED_LAYOUT) build/fuzz/tests/fuzz/$${name}_fuzzer -seed=$(FUZZ_SEED) -runs=$$runs -reload=0 -artifact_prefix=$$work/ \
	       $$work "$$1" > $$work.log 2>&1; \
	  then echo "$$name: ok"; else cat $$work.log; echo "$$name: FAILED (log: $$work.log)"; exit 1; fi' fuzz

clean:
	rm -rf build
