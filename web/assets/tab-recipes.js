// Placeholder for the recipes tab until its real module lands.
export async function render(panel) {
  const line = document.createElement("p");
  line.className = "hint";
  line.textContent = "This tab is coming soon.";
  panel.replaceChildren(line);
}

// Whether any recipe switch in the panel is on.
export function anySwitchOn() {
  return false;
}

// Draws attention to the first-step hint, when the panel shows one.
export function showFirstStepHint() {}

