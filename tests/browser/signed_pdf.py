"""What the browser tests ask of every signed PDF, by tools nobody here wrote: pdfsig finds the
signature valid over the whole document, and qpdf --check finds nothing wrong."""

import subprocess


def pdfsig_and_qpdf_problems(path):
    """The problems pdfsig and qpdf --check find in the signed PDF at `path`."""
    problems = []
    pdfsig = subprocess.run(["pdfsig", str(path)], capture_output=True, text=True).stdout
    if "Signature is Valid." not in pdfsig or "Total document signed" not in pdfsig:
        problems.append("pdfsig: " + pdfsig)
    qpdf = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    if qpdf.returncode != 0:
        problems.append("qpdf --check: " + qpdf.stdout + qpdf.stderr)
    return problems
