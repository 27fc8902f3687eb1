find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LMDB REQUIRED IMPORTED_TARGET lmdb)
vlaw_bench(recorddb recorddb PkgConfig::SQLITE3 PkgConfig::LMDB)
