vlaw_bench(layout view foundation)
