# BundledMachines.cmake: machines/*.toml built into the binaries (filled in with the machine-file loader).
set(TALVORN_BUNDLED_SOURCE "")
