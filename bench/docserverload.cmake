# The document server under 100 clients beside the server of the earlier
# commit (its program given with --before); it starts this build's server
# and makes its base with the sample base tool.
vlaw_bench(docserverload loadrun users foundation)
add_dependencies(bench_docserverload docserver samplebase)
