# A switch of the engine between two databases: a plain close and open beside
# a close that keeps the task entered in the activity file.
vlaw_bench(dbswitch recorddb)
