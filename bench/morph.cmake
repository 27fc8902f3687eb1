vlaw_bench(morph search foundation)
