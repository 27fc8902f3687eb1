// The one source of each precompiled header's donor target (see vlaw_pch in
// the top CMakeLists.txt): the header is compiled once for it and reused.
