# Velmo Quira — the two commands: `make run` and `make test`.
SHELL := /bin/bash
.DEFAULT_GOAL := run

TOP        := $(CURDIR)
BUILD      ?= $(TOP)/build
TEST_BUILD ?= $(TOP)/build-test
JOBS       ?= $(shell nproc)

.PHONY: run test bench soak deps ui host host-test lint format clean backend-up backend-down fuzz package install uninstall

deps:
	@echo "==> Dependencies: checking"
	@scripts/install-deps

# The interface, built into dist/ (embedded into the host at build time); skipped when its sources,
# lockfile and VITE_ settings are those of the last build.
ui: deps
	@scripts/build-ui

# Configures a host build folder once (later changes to the CMake files re-run it from ninja), then
# lets ninja build what changed, with its progress.
define build_host
	@echo "==> Host ($(1)): $(if $(wildcard $(1)/build.ninja),building what changed,configuring)"
	@[ -f $(1)/build.ninja ] || cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(2) >/dev/null
	@cmake --build $(1) -j $(JOBS)
endef

# The host for running: no automation hooks. It trusts this machine's own update key (made once,
# kept outside the repository), unless a release build passes the real one.
host: ui
	@[ -n "$(filter -DVQUIRA_RELEASE=ON,$(CMAKE_FLAGS))" ] || scripts/update-key $(BUILD) -DVQUIRA_AUTOMATION=OFF
	$(call build_host,$(BUILD),-DVQUIRA_AUTOMATION=OFF $(CMAKE_FLAGS))

# The host for tests: warnings are errors, and the web view can be driven by WebKitWebDriver.
host-test: ui
	$(call build_host,$(TEST_BUILD),-DVQUIRA_AUTOMATION=ON -DVQUIRA_WERROR=ON)

run: host
	@scripts/run-app $(BUILD)

test: deps lint host-test
	@scripts/test-all $(TEST_BUILD)

bench: host-test
	@scripts/bench $(TEST_BUILD)

# Only the long runs of the benchmarks: 1,000 messages through faults and crashes of the local backend,
# then the window left open for half an hour (VQUIRA_REPOSO_MINUTOS) through gateway restarts.
soak: host-test
	@scripts/bench $(TEST_BUILD) 70-aguante 80-reposo

# Every fuzz target (WAV parser; addresses and cache files; the gateway's JSON, query, multipart, range,
# token and path parsing), longer than the short runs in `make test` (FUZZ_SECONDS each, default 300).
fuzz: host-test
	@scripts/fuzz $(TEST_BUILD)

# The release archive of the install folder, and its per-user install (and removal) under the XDG folders.
package: host
	@scripts/package $(BUILD)

install: package
	@scripts/install-app $(BUILD)/velmo-quira-linux-$$(uname -m).tar.gz

uninstall:
	@scripts/install-app --uninstall

lint: deps
	@scripts/lint

format: deps
	@git ls-files '*.cpp' '*.hpp' | xargs -r clang-format -i
	@cd ui && npx prettier --write . >/dev/null

# The local backend kept for `make run` (database 54322, gateway 54321); prints the demo accounts.
BACKEND_STATE ?= $(or $(XDG_STATE_HOME),$(HOME)/.local/state)/velmo-quira/backend
backend-up: deps
	@scripts/backend-up "$(BACKEND_STATE)" "$(BUILD)"

backend-down:
	@scripts/backend-down "$(BACKEND_STATE)"

clean:
	rm -rf $(BUILD) $(TEST_BUILD) dist dist.stamp
