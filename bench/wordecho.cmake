# The quick search's editor in the search window on a 50,000-document module
# under a display with the Russian layout (run it through scripts/xvfb-wm.sh):
# typed words to the painted count and the keystroke echo while a count runs,
# in process and over the document server on loopback.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui html core base)
vlaw_bench(wordecho searchforms shell connect samplegen service search storage searchcore
           recorddb users foundation ${wxWidgets_LIBRARIES})
target_include_directories(bench_wordecho SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(bench_wordecho PRIVATE ${wxWidgets_DEFINITIONS})
add_dependencies(bench_wordecho samplebase docserver)
