# Skarvo: `make run` starts the program, `make test` runs the tests, `make bench` the benchmarks.
# missing first (Debian 12 packages), then configure and build into build/.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Libraries and tools the program and its tests are built with.
PACKAGES := \
	cmake ninja-build ccache pkg-config g++ \
	qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6svg6 \
	qt6-webengine-dev qt6-webengine-dev-tools qtkeychain-qt6-dev \
	libcurl4-openssl-dev libsqlcipher-dev libarchive-dev libmpv-dev libqscintilla2-qt6-dev \
	publicsuffix shared-mime-info zlib1g-dev libssl-dev libgtest-dev libgl-dev

# What the benchmarks need besides: real HTML pages (Python's and PostgreSQL's documentation),
# the peer libxml2, the web server and peer downloader of the download benchmark, and the
# second peer of the crawl benchmark, vipsthumbnail, the peer of the thumbnail benchmark, and
# openssl, which makes the download benchmark's certificates.
BENCH_PACKAGES := python3.11-doc postgresql-doc-15 libxml2-dev nginx wget2 httrack libvips-tools openssl

# Only for `make fuzz`: clang with libFuzzer and the sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev

# Only for `make dev-deps`: tools for working by hand, not needed to build or test: a virtual X
# display, input and screenshot tools to check the windows by eye (e.g. `xvfb-run -s "-screen 0
# 1600x1000x24" build/src/skarvo`, then `xwd -root | convert xwd:- shot.png`), and Qt's
# translation tools. xdotool clicks and types into the window under Xvfb; twm gives the windows
# frames there, to see where title bars land.
DEV_PACKAGES := xvfb xauth x11-apps imagemagick qt6-l10n-tools xdotool twm
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_FLAGS ?= -max_total_time=$(FUZZ_SECONDS)

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build run test bench fuzz dev-deps clean

all: build

# Installs the missing ones of the packages given; quiet and quick when all are there.
define install_missing
	@missing=$$(for p in $(1); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

$(BUILD_DIR)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSKARVO_WERROR=ON

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/skarvo

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Builds and runs every benchmark; each prints its figures beside the peers'. The peers are
# installed first and CMake looks for them again, so a build made without them picks them up.
bench: configure
	$(call install_missing,$(BENCH_PACKAGES))
	cmake -S . -B $(BUILD_DIR) > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; \
		echo "== $$b"; $$b || exit 1; done

# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# $(FUZZ_DIR) and runs the HTML one, seeded from fuzz/corpus/html; what it finds goes to
# $(FUZZ_DIR)/corpus/html.
dev-deps:
	$(call install_missing,$(DEV_PACKAGES))

fuzz: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DSKARVO_FUZZ=ON -DSKARVO_SANITIZE=ON -DSKARVO_BUILD_TESTS=OFF -DSKARVO_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_html
	mkdir -p $(FUZZ_DIR)/corpus/html
	cd $(FUZZ_DIR) && ./fuzz/fuzz_html $(FUZZ_FLAGS) corpus/html $(CURDIR)/fuzz/corpus/html

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)
