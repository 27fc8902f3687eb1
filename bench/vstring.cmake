vlaw_bench(vstring foundation)
