// A deterministic pair of code-like texts: about one line in fifty changed,
// one in two hundred deleted, one in three hundred inserted.
export function filePair(lines) {
  let seed = 12345;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const words = ["alpha", "beta", "gamma", "delta", "omega", "sigma", "kappa", "theta"];
  const source = [];
  const other = [];
  for (let i = 0; i < lines; i++) {
    const line = `  let value${i} = compute(${i}, "${words[i % words.length]}", ${Math.floor(random() * 1000)});`;
    source.push(line);
    const roll = random();
    if (roll < 0.02) other.push(line.replace(/"(\w+)"/, '"changed"'));
    else if (roll < 0.025) continue;
    else other.push(line);
    if (random() < 1 / 300) other.push(`  // inserted note ${i}`);
  }
  return [source.join("\n") + "\n", other.join("\n") + "\n"];
}
