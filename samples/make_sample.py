#!/usr/bin/env python3
"""Writes samples/contrato-exemplo.pdf: a one-page contract with visible text, the document the
demo signs. Run from anywhere; the PDF is committed beside this script."""
import os
import pathlib
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/pades/fixtures"))
import make_fixtures as pdf_fixtures  # noqa: E402  the tests' one writer of small PDFs

lines = [
    "CONTRATO DE PRESTACAO DE SERVICOS (exemplo)",
    "",
    "Contratante: Empresa Exemplo Ltda.",
    "Contratada: Maria da Silva",
    "",
    "Clausula 1 - O presente contrato tem por objeto a prestacao de servicos",
    "de consultoria, conforme proposta anexa.",
    "Clausula 2 - O prazo de vigencia e de doze meses a contar da assinatura.",
    "",
    "Documento assinado digitalmente.",
]
text = ["BT", "/F1 12 Tf", "72 760 Td", "16 TL"]
for line in lines:
    escaped = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    text.append(f"({escaped}) '")
text.append("ET")
content = "\n".join(text).encode("latin-1")

objects = {
    1: b"<</Type/Catalog/Pages 2 0 R>>",
    2: b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
    3: b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.276 841.89]/Contents 4 0 R"
    b"/Resources<</Font<</F1 5 0 R>>>>>>",
    4: b"<</Length %d>>\nstream\n" % len(content) + content + b"\nendstream",
    5: b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
    6: b"<</Title(Contrato de exemplo)/Producer(veltrano sample)>>",
}
out = pdf_fixtures.classic(objects, b"<</Size 7/Root 1 0 R/Info 6 0 R>>")
pathlib.Path(__file__).with_name("contrato-exemplo.pdf").write_bytes(out)
