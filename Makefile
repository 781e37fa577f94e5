# Thin front door; the README's two commands use it.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: deps configure build test test-asan test-tsan clean

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET)

test-asan:
	$(MAKE) test PRESET=asan

test-tsan:
	$(MAKE) test PRESET=tsan

clean:
	rm -rf build
