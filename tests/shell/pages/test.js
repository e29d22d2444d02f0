// Marks the page ready once its module ran.
document.getElementById("state").textContent = "ready";
window.testEvents = [];
