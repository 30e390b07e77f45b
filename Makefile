# The two commands: `make test` and `make demo`. Each installs what is missing, configures and builds.
# `make install PREFIX=/opt/vorta` installs the SDK (libraries, headers, pkg-config, CMake package).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps test demo install bench fuzz clean

all: test

deps:
	@bash scripts/install-deps.sh

test: deps
	@bash scripts/run-tests.sh $(JOBS)

demo: deps
	@bash scripts/demo.sh $(JOBS)

install: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cmake --install build/release --prefix $(PREFIX)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@bash scripts/run-bench.sh

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
