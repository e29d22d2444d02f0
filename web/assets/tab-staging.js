// Placeholder for the staging tab until its real module lands.
export async function render(panel) {
  const line = document.createElement("p");
  line.className = "hint";
  line.textContent = "This tab is coming soon.";
  panel.replaceChildren(line);
}

