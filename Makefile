# Front door. `make demo` runs a whole update against the simulated stick;
# `make test` sets up, builds and runs every test (plain and sanitized),
# cross-compiles the Windows program and runs its tests under Wine.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The whole-update benchmark runs the real programs; at the product's own
# pace (1) the update takes about two minutes.
BENCH_TIME_SCALE ?= 0.05
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 20
FUZZ_TARGETS := framing engine_answer at_reply reg_file nv_backup nv_restore nv_journal document_file fault_script simulated_stick
DEBIAN_PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev \
  libbenchmark-dev libssl-dev libncurses-dev libcli11-dev libboost-dev \
  g++-mingw-w64-x86-64-posix tmux libsystemd-dev dbus-daemon dpkg-dev file \
  clang libclang-rt-14-dev \
  googletest wine wine64 xvfb imagemagick fonts-wine fonts-liberation fonts-wqy-microhei \
  osslsigncode openssl wixl msitools
# The Wine prefix of the Windows tests (kept between runs: a new one takes
# a few seconds to make).
WINE_PREFIX ?= build/mingw/wine-prefix

.PHONY: all deps build test test-fuzz test-default test-asan mingw msi test-mingw package test-package bench fuzz demo clean

all: build

# Installs missing Debian build packages when that is possible (root and
# apt-get present); otherwise leaves the machine as it is.
deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "Installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	  else \
	    echo "Missing Debian packages:$$missing (install them as root)"; \
	  fi; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test-default: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

mingw: deps
	cmake --preset mingw
	cmake --build --preset mingw -j $(JOBS)

# The Windows installer (wixl), signed like the program and its library
# (osslsigncode; a test certificate unless LX70_SIGN_PKCS12 and
# LX70_SIGN_PASSWORD_FILE name a real one, LX70_SIGN_TIMESTAMP_URL a time-
# stamp server): build/package/msi/LX70Updater-<version>-x64.msi.
msi: mingw
	cmake --build --preset mingw -j $(JOBS) --target msi

# The Debian packages (CPack) from a Release build, in build/package/deb:
# lx70-updater_<version>_<arch>.deb (the updater, the udev rule, man page,
# bash completion, copyright, changelog) and lx70-stick-sim_<version>_<arch>.deb.
package: deps
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cd build/package && cpack -G DEB

# Installs the package (root with dpkg only), runs the installed programs as
# a user would, and removes the package again unless it was installed before.
test-package: package
	@set -e; deb=$$(ls build/package/deb/lx70-updater_*.deb); sim=$$(ls build/package/deb/lx70-stick-sim_*.deb); \
	dpkg-deb -c $$deb | awk '{print $$NF}' > build/package/updater.files; \
	dpkg-deb -c $$sim | awk '{print $$NF}' > build/package/sim.files; \
	for f in ./usr/bin/lx70-updater ./usr/lib/udev/rules.d/70-lx70-updater.rules ./usr/share/man/man1/lx70-updater.1.gz \
	         ./usr/share/bash-completion/completions/lx70-updater ./usr/share/doc/lx70-updater/copyright \
	         ./usr/share/doc/lx70-updater/changelog.gz; do \
	  grep -qx "$$f" build/package/updater.files || { echo "test-package: $$f not in $$deb"; exit 1; }; done; \
	for f in ./usr/bin/lx70-stick-sim ./usr/share/man/man1/lx70-stick-sim.1.gz ./usr/share/doc/lx70-stick-sim/copyright; do \
	  grep -qx "$$f" build/package/sim.files || { echo "test-package: $$f not in $$sim"; exit 1; }; done; \
	if grep -q stick-sim build/package/updater.files; then echo "test-package: the simulator is in $$deb"; exit 1; fi; \
	dpkg-deb -I $$deb postrm | grep -q "udevadm control --reload-rules" || { echo "test-package: no udev reload on removal"; exit 1; }; \
	echo "test-package: both packages hold their files (dpkg -c)"
	@if [ "$$(id -u)" != 0 ] || ! command -v dpkg >/dev/null; then \
	  echo "test-package: installing needs root and dpkg; skipped"; exit 0; fi; \
	set -e; deb=$$(ls build/package/deb/lx70-updater_*.deb); sim=$$(ls build/package/deb/lx70-stick-sim_*.deb); \
	had=$$(dpkg-query -W -f='$${Status}' lx70-updater 2>/dev/null | grep -c "install ok installed" || true); \
	hadsim=$$(dpkg-query -W -f='$${Status}' lx70-stick-sim 2>/dev/null | grep -c "install ok installed" || true); \
	dpkg -i $$deb $$sim; \
	tmp=$$(mktemp -d); trap 'rm -rf "$$tmp"' EXIT; \
	test -f /usr/lib/udev/rules.d/70-lx70-updater.rules; \
	test -f /usr/share/man/man1/lx70-updater.1.gz; \
	test -f /usr/share/doc/lx70-updater/copyright; \
	/usr/bin/lx70-updater --version; \
	code=0; LX70_PREFIX="$$tmp/prefix" LX70_LOCK_DIR="$$tmp" /usr/bin/lx70-updater info --wait 1 || code=$$?; \
	if [ "$$code" != 3 ]; then echo "test-package: info --wait 1 ended with $$code, not 3"; exit 1; fi; \
	if [ -e "$$tmp/prefix" ]; then echo "test-package: info made the prefix"; exit 1; fi; \
	/usr/bin/lx70-stick-sim --help >/dev/null; \
	echo "test-package: installed programs run; info without a stick ends with 3"; \
	if [ "$$hadsim" = 0 ]; then dpkg -P lx70-stick-sim >/dev/null; fi; \
	if [ "$$had" = 0 ]; then dpkg -P lx70-updater >/dev/null; fi

test: test-default test-asan test-mingw test-package test-fuzz

# Every fuzz target for FUZZ_SECONDS from its corpus, so that a regression
# in a parser fails the run; skipped (with a word) where clang is missing.
test-fuzz: deps
	@if command -v clang++ >/dev/null; then $(MAKE) --no-print-directory fuzz; \
	else echo "clang++ not found: fuzz targets not run"; fi

# The Windows tests under Wine, in a session of their own (Xvfb on a free
# display, a persistent wineserver; both stopped afterwards). The whole-
# program test also needs the Linux build's simulated stick.
test-mingw: mingw msi
	tools/wine/wine-session $(WINE_PREFIX) ctest --preset mingw -j $(JOBS)

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target benchmarks
	cmake --build --preset release -j $(JOBS) --target lx70-updater lx70-stick-sim
	@for b in build/release/bench/lx70_bench_*; do [ -x "$$b" ] && LX70_TIME_SCALE=$(BENCH_TIME_SCALE) "$$b" || exit 1; done

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS,
# starting from its seeds in fuzz/corpus/<target>. New inputs go to
# build/fuzz/corpus, crashes to build/fuzz/artifacts; the seeds stay as they are.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  echo "== lx70_fuzz_$$t ($(FUZZ_SECONDS) s)"; \
	  mkdir -p build/fuzz/corpus/$$t; \
	  ./build/fuzz/fuzz/lx70_fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=0 \
	    -artifact_prefix=build/fuzz/artifacts/$$t- build/fuzz/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

# A whole update against the simulated stick, in the updater's own form
# (or its --auto transcript when there is no terminal), in compressed time.
demo: build
	./build/default/bin/lx70-updater demo

clean:
	rm -rf build
