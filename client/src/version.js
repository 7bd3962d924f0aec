// Dotted versions ("0.3.0", "1.10"), compared number by number; a missing part counts as 0.
export function compareVersions(a, b) {
  const parts = (v) => String(v).split(".").map((p) => Number.parseInt(p, 10) || 0);
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] || 0) - (y[i] || 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}
