// Holds the precompiled header that every test shares; no code of its own.
