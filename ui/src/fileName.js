// The last part of a path, as the pane headers and a copied patch name a file.
export function baseName(fullPath) {
  const parts = fullPath.split("/").filter((part) => part !== "");
  return parts.at(-1) ?? fullPath;
}
