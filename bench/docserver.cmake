vlaw_bench(docserver docserver_core)
