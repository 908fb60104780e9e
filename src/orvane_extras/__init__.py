"""Orvane extras: native helpers that run in a worker process of their caller.

The material-coefficient engine lives in the extension module
``orvane_extras._isolated_extension``; import it from a worker process, since an
inconsistency in its input ends that process with exit status 1.
"""
