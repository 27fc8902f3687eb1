# Query words to the result line on a 50,000-document module, in process and
# through the document server on loopback, beside Debian's recollq on the
# same documents. It makes its base with the sample base tool built with it.
if(TARGET searchforms)
  vlaw_bench(wordsearch searchforms docserver_core connect users foundation)
  add_dependencies(bench_wordsearch samplebase)
endif()
