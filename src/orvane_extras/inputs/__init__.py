"""Typed Python objects for everything the three input files of a run hold."""
