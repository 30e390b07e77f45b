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
	@# The loader's cache learns the new libraries of a system prefix; another prefix needs
	@# -Wl,-rpath or LD_LIBRARY_PATH (README, "Using the library").
	@if [ "$$(id -u)" -eq 0 ]; then ldconfig; else sudo -n ldconfig 2>/dev/null || echo "make install: run ldconfig as root so that programs find the libraries of $(PREFIX)"; fi

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@bash scripts/run-bench.sh

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
