# Skarvo: `make run` starts the program, `make test` runs the tests, `make bench` the benchmarks.
# missing first (Debian 12 packages), then configure and build into build/.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Libraries and tools the program and its tests are built with.
PACKAGES := \
	cmake ninja-build ccache pkg-config g++ \
	qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6svg6 \
	qt6-webengine-dev qt6-webengine-dev-tools \
	libcurl4-openssl-dev libsqlcipher-dev libarchive-dev libmpv-dev libqscintilla2-qt6-dev \
	publicsuffix shared-mime-info zlib1g-dev libssl-dev libgtest-dev libgl-dev

# What the benchmarks need besides: real HTML pages (Python's documentation).
BENCH_PACKAGES := python3.11-doc

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build run test bench clean

all: build

# Installs only what is missing; quiet and quick when everything is there.
deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD_DIR)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSKARVO_WERROR=ON

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/skarvo

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Builds and runs every benchmark; each prints its figures beside the peers'.
bench: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf $(BUILD_DIR)
