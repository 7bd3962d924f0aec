#!/usr/bin/env python3
"""Writes samples/contrato-exemplo.pdf: a one-page contract with visible text, the document the
demo signs. Run from anywhere; the PDF is committed beside this script."""
import pathlib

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

objects = [
    b"<</Type/Catalog/Pages 2 0 R>>",
    b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
    b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.276 841.89]/Contents 4 0 R"
    b"/Resources<</Font<</F1 5 0 R>>>>>>",
    b"<</Length %d>>\nstream\n" % len(content) + content + b"\nendstream",
    b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
    b"<</Title(Contrato de exemplo)/Producer(veltrano sample)>>",
]
out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for number, body in enumerate(objects, start=1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    out += b"%010d 00000 n \n" % offset
out += b"trailer\n<</Size %d/Root 1 0 R/Info 6 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
pathlib.Path(__file__).with_name("contrato-exemplo.pdf").write_bytes(out)
