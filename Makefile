# One entry point for every task. `make test` and `make run` install what is
# missing first, so a fresh Debian 12 machine needs nothing else.
SHELL := /bin/bash
comma := ,
.DEFAULT_GOAL := help

# Tests build with sanitizers; `make run` and benchmarks use an optimised build.
TEST_BUILD := build/test
RELEASE_BUILD := build/release
HOST ?= $(shell pkg-config --exists webkit2gtk-4.1 2>/dev/null && echo ON || echo OFF)
WERROR ?= ON
# ccache, where installed, lets several checkouts of the project share compiled objects.
CCACHE := $(shell command -v ccache 2>/dev/null)
CMAKE_COMMON := -G Ninja -DTESSIV_BUILD_HOST=$(HOST) -DTESSIV_WERROR=$(WERROR) \
  $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)) \
  --log-level=WARNING
PORT ?= 8787
DATA_DIR ?= data

export TESSIV_BACKEND_BINARY ?= $(CURDIR)/$(TEST_BUILD)/backend/tessiv-backend

# The desktop host compiles out/ into its executable, so the client comes first.
HOST_CLIENT := $(if $(filter ON,$(HOST)),client)
# What `make run` starts (the admin tool seeds the demo), and what `make bench` runs: the
# release build compiles only these, never the tests.
RUN_TARGETS := tessiv-backend tessiv-admin $(if $(filter ON,$(HOST)),tessiv-desktop)
BENCH_TARGETS := backend_bench store_bench live_bench abuse_bench wellbeing_bench manager_bench \
  wall_bench games_bench \
  $(if $(filter ON,$(HOST)),tessiv-desktop tessiv-desktop-bare host_bench)
# One line per stage, so a first run says what the minutes go to.
stage = @printf '\n==> %s\n' $(1)

UPDATE_BASE_URL ?= https://tessiv.app/downloads
UPDATE_SECRET_KEY ?= $(HOME)/.config/tessiv/update-secret.key

.PHONY: help bootstrap client backend-test backend-release release-apps test test-cpp test-unit test-e2e \
        typecheck run bench soak lint format clean install-desktop update-package

help:
	@echo "make run     build everything and start Tessiv on http://127.0.0.1:$(PORT)/"
	@echo "make test    run every test (C++, client, browser)"
	@echo "make bench   run the benchmarks"
	@echo "make soak    run the live-query model test over many seeds (SOAK_SEEDS=100)"
	@echo "make lint    run the linters;  make format  reformat the sources"

bootstrap:
	$(call stage,"Checking the Debian and npm packages (installing what is missing)")
	@scripts/bootstrap

client: bootstrap
	$(call stage,"Building the web client into out/")
	npm run --silent build

$(TEST_BUILD)/build.ninja:
	$(call stage,"Configuring the test build in $(TEST_BUILD)")
	cmake -S . -B $(TEST_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DTESSIV_SANITIZE=ON \
	  -DTESSIV_BUILD_BENCH=OFF

$(RELEASE_BUILD)/build.ninja:
	$(call stage,"Configuring the release build in $(RELEASE_BUILD)")
	cmake -S . -B $(RELEASE_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

backend-test: bootstrap $(HOST_CLIENT) $(TEST_BUILD)/build.ninja
	$(call stage,"Compiling the server$(if $(HOST_CLIENT),$(comma) the desktop host) and their tests (test build)")
	cmake --build $(TEST_BUILD)

# Everything of the release build, tests and benchmarks included.
backend-release: bootstrap $(HOST_CLIENT) $(RELEASE_BUILD)/build.ninja
	cmake --build $(RELEASE_BUILD)

release-apps: bootstrap $(HOST_CLIENT) $(RELEASE_BUILD)/build.ninja
	$(call stage,"Compiling the server$(comma) the admin tool$(if $(HOST_CLIENT), and the desktop host) (release build; the first time takes a few minutes)")
	cmake --build $(RELEASE_BUILD) --target $(RUN_TARGETS)

typecheck: bootstrap
	npm run --silent typecheck

test-cpp: backend-test
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2

test-unit: bootstrap
	npm test --silent

# The demo-organisation flows seed their own throw-away data folder with the admin tool.
test-e2e: client backend-test
	TESSIV_DEMO_PASSWORD="$${TESSIV_DEMO_PASSWORD:-tessiv-demo}" \
	TESSIV_ADMIN_BINARY="$(CURDIR)/$(TEST_BUILD)/backend/tools/tessiv-admin" \
	npm run --silent e2e

# The live-query model test over many seeds; `make test` runs a few fixed ones.
SOAK_SEEDS ?= 100
soak: backend-test
	cd $(TEST_BUILD) && TESSIV_MODEL_SEEDS=$(SOAK_SEEDS) ./backend/src/live/live_tests \
	  --gtest_filter='LiveModel*'

# Runs every suite even when one fails, then fails if any did.
test: bootstrap
	@status=0; \
	$(MAKE) --no-print-directory typecheck || status=1; \
	$(MAKE) --no-print-directory test-cpp || status=1; \
	$(MAKE) --no-print-directory test-unit || status=1; \
	$(MAKE) --no-print-directory test-e2e || status=1; \
	if [ $$status -ne 0 ]; then echo "make test: some suites failed" >&2; fi; \
	exit $$status

run: client release-apps
	$(call stage,"Starting Tessiv")
	@scripts/run --port $(PORT) --data-dir $(DATA_DIR) --build $(RELEASE_BUILD)

bench: client $(RELEASE_BUILD)/build.ninja
	$(call stage,"Compiling the benchmarks (release build)")
	cmake --build $(RELEASE_BUILD) --target $(BENCH_TARGETS)
	$(call stage,"Running the benchmarks")
	$(RELEASE_BUILD)/backend/backend_bench --benchmark_min_time=0.5
	$(RELEASE_BUILD)/backend/src/live/store_bench
	$(RELEASE_BUILD)/backend/src/live/live_bench
	$(RELEASE_BUILD)/backend/src/live/abuse_bench
	$(RELEASE_BUILD)/backend/src/wellbeing/wellbeing_bench
	$(RELEASE_BUILD)/backend/src/manager/manager_bench
	$(RELEASE_BUILD)/backend/src/wall/wall_bench
	$(RELEASE_BUILD)/backend/src/games/games_bench
	@if [ "$(HOST)" = ON ] && [ -x host/bench/run-host-bench ]; then host/bench/run-host-bench $(RELEASE_BUILD); fi

# Declares the desktop window and the tessiv:// links to this user's desktop.
install-desktop: client $(RELEASE_BUILD)/build.ninja
	cmake --build $(RELEASE_BUILD) --target tessiv-desktop
	host/resources/install-desktop $(RELEASE_BUILD)/host/tessiv-desktop

# Signed update of the desktop host into build/update (key: UPDATE_SECRET_KEY).
update-package: client $(RELEASE_BUILD)/build.ninja
	cmake --build $(RELEASE_BUILD) --target tessiv-desktop tessiv-update-tool
	host/resources/make-update-package $(RELEASE_BUILD) $(UPDATE_BASE_URL) $(UPDATE_SECRET_KEY) build/update

lint: bootstrap
	npm run --silent lint
	npm run --silent format:check
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

format: bootstrap
	npm run --silent format
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build out test-results
