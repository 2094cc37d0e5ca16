// (backend being written)
