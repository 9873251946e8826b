# The commands a newcomer types. Each installs what is missing, then builds. `make help` lists them.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR ?= $(CURDIR)/demo-exchange
DEMO_ARGS ?=
LOGS ?= build/logs

.PHONY: help deps build test demo board sanitize format format-check tidy clean deps-windows \
        build-windows test-windows check-msvc-abi

# SIM=PATH runs that ravelin-sim, already built, in the demo and the board: no install step and
# no build.
ifdef SIM
demo_build :=
else
SIM := build/default/bin/ravelin-sim
demo_build := demo-build
endif

help: ## list the targets, one line each
	@echo "make TARGET, from this folder (each installs what it needs first):"
	@awk -F':.*## ' '/^[a-z-]+:.*## / {printf "  %-16s %s\n", $$1, $$2}' $(MAKEFILE_LIST)

deps: ## install what building and testing need: Debian packages, and chromium and npm packages for the browser test
	@scripts/install-deps.sh --tests
	@scripts/install-browser-deps.sh

build: deps ## build everything: the plug-in, ravelin-sim, the tests and the benchmarks
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build ## build, then run every test with ctest
	ctest --preset default -j $(JOBS)

# Only the demo's output in full: each set-up step is one line, its output kept in $(LOGS). The
# demo installs and builds only ravelin-sim and the plug-in: a build folder that was not configured
# with the tests yet is configured without them and the benchmarks (`make build` adds them).
demo_configure = $(shell grep -qs '^RAVELIN_BUILD_TESTS:BOOL=ON' build/default/CMakeCache.txt \
                   || echo -DRAVELIN_BUILD_TESTS=OFF -DRAVELIN_BUILD_BENCH=OFF)
.PHONY: demo-build
demo-build:
	@scripts/step.sh "installing what is missing" $(LOGS)/install.log scripts/install-deps.sh
	@scripts/step.sh "configuring the build" $(LOGS)/configure.log cmake --preset default $(demo_configure)
	@scripts/step.sh "building ravelin-sim and the plug-in" $(LOGS)/build.log \
		cmake --build --preset default -j $(JOBS) --target ravelin-sim
	@echo

# Ctrl-C ends the demo and the board as they end on their own: make says nothing of it (its own
# shell ignores the signal, which ravelin-sim takes, and 130 from ravelin-sim counts as done).
quiet_on_ctrl_c = trap '' INT;
done_on_ctrl_c = status=$$?; [ $$status -eq 130 ] || exit $$status

demo: $(demo_build) ## the built-in demo: the plug-in in the simulated client (DEMO_ARGS=... go to it)
	@$(quiet_on_ctrl_c) "$(SIM)" run --exchange-dir "$(DEMO_DIR)" $(DEMO_ARGS); $(done_on_ctrl_c)

# The demo and, beside it, the strip board in the browser on http://127.0.0.1:$(BOARD_PORT)/ (0: a
# free port); the board stops when the demo ends, and the demo's last lines give its address.
# BOARD_ARGS go to the board (--open). The board names BOARD_PORT when its port is taken.
BOARD_PORT ?= 8080
BOARD_ARGS ?=
board_address = $(LOGS)/board-address
board: $(demo_build) ## the demo with the strip board in the browser beside it (BOARD_PORT=, 0: any free port; BOARD_ARGS=)
	@mkdir -p "$(DEMO_DIR)" "$(LOGS)"; rm -f "$(board_address)"
	@$(quiet_on_ctrl_c) RAVELIN_PORT_SETTING=BOARD_PORT "$(SIM)" board --exchange-dir "$(DEMO_DIR)" \
		--port $(BOARD_PORT) --address-file "$(board_address)" $(BOARD_ARGS) & \
	board=$$!; trap 'kill -INT $$board 2>/dev/null; wait $$board 2>/dev/null' EXIT; \
	while [ ! -s "$(board_address)" ]; do \
		kill -0 $$board 2>/dev/null || { wait $$board; exit $$?; }; sleep 0.1; \
	done; \
	"$(SIM)" run --exchange-dir "$(DEMO_DIR)" --board "$$(cat "$(board_address)")" $(DEMO_ARGS); \
	$(done_on_ctrl_c)

sanitize: deps ## the test suite under the address and undefined-behaviour sanitizers
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

deps-windows: ## install the MinGW cross compiler and Wine
	@scripts/install-windows-deps.sh

build-windows: deps-windows ## build with MinGW the 32-bit Ravelin-tests-only.dll that the tests load under Wine, and the tests
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

test-windows: build-windows ## build for Windows, then run every test under Wine
	JOBS=$(JOBS) scripts/test-windows.sh

# The plug-in's sources compiled in the MSVC ABI (clang, MinGW-w64's headers) against the
# client's interface: vtables, decorated names and sizes held to tests/msvc-abi/. With
# EUROSCOPE_SDK_DIR=DIR, against the EuroScopePlugIn.h in DIR as well, and the object code of both
# compared function by function; without it, the comparison is tested on a changed copy of our
# layer.
EUROSCOPE_SDK_DIR ?=
check-msvc-abi: ## the plug-in in the MSVC ABI against the client's vtables, names, sizes and (with the SDK) object code
	@scripts/install-deps.sh clang llvm g++-mingw-w64-i686-posix mingw-w64-i686-dev
	JOBS=$(JOBS) scripts/check-msvc-abi.py $(if $(EUROSCOPE_SDK_DIR),--sdk-dir "$(EUROSCOPE_SDK_DIR)")

format: ## clang-format every source file
	@scripts/install-deps.sh clang-format
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check: ## check that every source file is as clang-format leaves it (as CI does)
	@scripts/install-deps.sh clang-format
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# The project's own sources as the default build compiles them (its compile_commands.json); the
# generated sources in build/ are not ours to fix.
tidy: deps ## clang-tidy on every source file (.clang-tidy), each warning an error (as CI does)
	@scripts/install-deps.sh clang-tidy
	cmake --preset default
	run-clang-tidy -p build/default -j $(JOBS) -quiet '^$(CURDIR)/(?!build/)'

clean: ## remove every build
	rm -rf build

# --- Reliability: the fuzz targets (clang, libFuzzer) and the soak run ---------------------------
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20
SOAK_SECONDS ?= 600

.PHONY: fuzz-build fuzz fuzz-smoke soak

fuzz-build: deps ## build the libFuzzer targets with clang
	@scripts/install-deps.sh clang libclang-rt-dev
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every target at once for FUZZ_SECONDS (ten minutes each by default).
fuzz: fuzz-build ## run each fuzz target for FUZZ_SECONDS (10 minutes)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The short run of CI: a few seconds per target on its seed corpus.
fuzz-smoke: fuzz-build ## run each fuzz target for a few seconds (as CI does)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

# 2000 flights, 20 controllers, random events and a petition every second for SOAK_SECONDS.
soak: build ## ravelin-sim soak for SOAK_SECONDS: latency and memory under a busy sky
	build/default/bin/ravelin-sim soak --duration $(SOAK_SECONDS)

# --- Performance: the flight plans file beside the plain way and the bare write ------------------
# About two minutes (the plain way's connect storm of 2000 flights takes one); BENCH_ARGS go to
# the program, e.g. BENCH_ARGS=--benchmark_filter=Update or BENCH_ARGS=--exchange-dir=/mnt/disk.
BENCH_ARGS ?=

.PHONY: bench bench-windows

bench: build ## the flight plans benchmarks (about two minutes; BENCH_ARGS=... to the program)
	build/default/bin/ravelin_bench $(BENCH_ARGS)

# The MinGW build under Wine: the update against the bare WriteFile, the storm, the heap (about a
# minute; BENCH_ARGS=--quick for a shorter run).
bench-windows: build-windows ## the Windows benchmarks, the MinGW build under Wine (about a minute)
	cmake --preset windows -DRAVELIN_BUILD_BENCH=ON
	cmake --build --preset windows -j $(JOBS) --target ravelin_bench
	export WINEPREFIX="$(CURDIR)/build/windows/wineprefix" WINEARCH=win32 WINEDEBUG=-all; \
	  mkdir -p "$$WINEPREFIX"; wineboot -i >/dev/null 2>&1 || true; \
	  wine build/windows/bin/ravelin_bench.exe $(BENCH_ARGS)
