vlaw_bench(archive storage foundation)
