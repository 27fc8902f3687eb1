vlaw_fuzz(marcer_records lists)
