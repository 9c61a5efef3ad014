// The program's entry. Start-up and the main loop are built up here as the
// subsystems arrive; today it only starts and stops.
int main()
{
    return 0;
}
