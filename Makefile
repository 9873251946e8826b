# The commands a newcomer types. Each installs what is missing, then builds.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR ?= $(CURDIR)/demo-exchange
DEMO_ARGS ?=

.PHONY: deps build test demo sanitize format format-check clean deps-windows build-windows test-windows

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

demo: build
	build/default/bin/ravelin-sim run --exchange-dir "$(DEMO_DIR)" $(DEMO_ARGS)

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

deps-windows:
	@scripts/install-windows-deps.sh

build-windows: deps-windows
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

test-windows: build-windows
	JOBS=$(JOBS) scripts/test-windows.sh

format:
	@scripts/install-deps.sh clang-format
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	@scripts/install-deps.sh clang-format
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build

# --- Reliability: the fuzz targets (clang, libFuzzer) and the soak run ---------------------------
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20
SOAK_SECONDS ?= 600

.PHONY: fuzz-build fuzz fuzz-smoke soak

fuzz-build: deps
	@scripts/install-deps.sh clang libclang-rt-dev
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every target at once for FUZZ_SECONDS (ten minutes each by default).
fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The short run of CI: a few seconds per target on its seed corpus.
fuzz-smoke: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

# 2000 flights, 20 controllers, random events and a petition every second for SOAK_SECONDS.
soak: build
	build/default/bin/ravelin-sim soak --duration $(SOAK_SECONDS)

# --- Performance: the flight plans file beside the plain way and the bare write ------------------
# About two minutes (the plain way's connect storm of 2000 flights takes one); BENCH_ARGS go to
# the program, e.g. BENCH_ARGS=--benchmark_filter=Update or BENCH_ARGS=--exchange-dir=/mnt/disk.
BENCH_ARGS ?=

.PHONY: bench bench-windows

bench: build
	build/default/bin/ravelin_bench $(BENCH_ARGS)

# The MinGW build under Wine: the update against the bare WriteFile, the storm, the heap (about a
# minute; BENCH_ARGS=--quick for a shorter run).
bench-windows: build-windows
	cmake --preset windows -DRAVELIN_BUILD_BENCH=ON
	cmake --build --preset windows -j $(JOBS) --target ravelin_bench
	export WINEPREFIX="$(CURDIR)/build/windows/wineprefix" WINEARCH=win32 WINEDEBUG=-all; \
	  mkdir -p "$$WINEPREFIX"; wineboot -i >/dev/null 2>&1 || true; \
	  wine build/windows/bin/ravelin_bench.exe $(BENCH_ARGS)
