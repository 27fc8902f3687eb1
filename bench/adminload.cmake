# The load job of the module administration beside the document store's own load.
vlaw_bench(adminload admin samplegen)
