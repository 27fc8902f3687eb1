# The document list window under a display (run it through scripts/xvfb-wm.sh):
# the first rows and Ctrl+End on a base of 50,000 documents, beside recollq
# on the same documents as text; memory against an empty list window. It makes
# its base with the sample base tool and pages the list through the document
# server too, both built with it.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui html core base)
vlaw_bench(doclist lists docwindows searchforms shell connect view service search storage
           searchcore recorddb users foundation ${wxWidgets_LIBRARIES})
target_include_directories(bench_doclist SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(bench_doclist PRIVATE ${wxWidgets_DEFINITIONS})
add_dependencies(bench_doclist samplebase docserver)
