// Path text as the program compares it: only "/" separates; repeated and trailing "/" do
// not count, nor does "." after the first component (a leading "." of a relative path
// counts); ".." is not resolved; every name compares exactly, letter case included.

// The components of a path: "/" first when it is absolute, then its names.
export function pathComponents(path) {
  const text = String(path ?? "");
  const parts = text.startsWith("/") ? ["/"] : [];
  text.split("/").forEach((part, i) => {
    if (part !== "" && (part !== "." || i === 0)) parts.push(part);
  });
  return parts;
}

// Whether two paths name the same folder by their text.
export function samePath(a, b) {
  const pa = pathComponents(a);
  const pb = pathComponents(b);
  return pa.length === pb.length && pa.every((part, i) => part === pb[i]);
}
