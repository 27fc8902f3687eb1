vlaw_bench(streams_codec foundation)
