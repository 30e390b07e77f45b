# The two commands: `make test` and `make demo`. Each installs what is missing, configures and builds.
JOBS ?= $(shell nproc)

.PHONY: all deps test demo bench fuzz clean

all: test

deps:
	@bash scripts/install-deps.sh

test: deps
	@bash scripts/run-tests.sh $(JOBS)

demo: deps
	@bash scripts/demo.sh $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@bash scripts/run-bench.sh

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
